# Timings of the general-purpose R routines that the polychoric and
# parallel-analysis benchmarks are compared with, on one core:
#   lavaan::lavCor on the 30-item ordinal data of bench/benchmark_data.h
#     (the same cases: its generator is reproduced below);
#   psych::fa.parallel, factor analysis only, 500 resampled (permuted) data
#     sets, on 1000 x 30 and 1000 x 60 five-factor data.
#
# The five-factor data come from the program's own generator. Pass CSV files
# of them (cases by rows, no header) to time on the very same numbers;
# without them the script draws data of the same design with R's generator.
#
#   taskset -c 7 Rscript bench/reference_timings.R [five30.csv five60.csv]
suppressPackageStartupMessages({
    library(lavaan)
    library(psych)
})
options(mc.cores = 1)  # fa.parallel would otherwise fork its replicates
Sys.setenv(OPENBLAS_NUM_THREADS = "1")

# OrdinalData(): a linear congruential sequence (exact in doubles: the
# product stays below 2^53), Box-Muller normals, cuts at -1.2, -0.4, 0.3, 1.1.
ordinal_data <- function(items = 30, cases = 1000) {
    s <- 2026
    uniform <- function() {
        s <<- (s * 1664525 + 1013904223) %% 4294967296
        floor(s / 256) / 16777216 + 0.5 / 16777216
    }
    normal <- function() {
        u1 <- uniform()
        u2 <- uniform()
        sqrt(-2 * log(u1)) * cos(6.283185307179586 * u2)
    }
    cuts <- c(-1.2, -0.4, 0.3, 1.1)
    x <- matrix(0L, cases, items)
    for (i in seq_len(cases)) {
        f <- normal()
        for (j in seq_len(items)) {
            l <- 0.4 + 0.35 * (j - 1) / (items - 1)
            z <- l * f + sqrt(1 - l * l) * normal()
            x[i, j] <- 1L + sum(z > cuts)
        }
    }
    colnames(x) <- paste0("v", seq_len(items))
    as.data.frame(x)
}

five_factor_data <- function(items, cases = 1000) {
    per <- items / 5
    f <- matrix(rnorm(cases * 5), cases, 5)
    x <- matrix(rnorm(cases * items), cases, items)
    for (j in seq_len(items)) {
        l <- 0.5 + 0.05 * ((j - 1) %% 6)
        x[, j] <- l * f[, (j - 1) %/% per + 1] + sqrt(1 - l * l) * x[, j]
    }
    x
}

best_of <- function(times, expr) {
    expr <- substitute(expr)
    min(replicate(times, system.time(eval(expr, parent.frame()))[["elapsed"]]))
}

ordinal <- ordinal_data()
items <- names(ordinal)
lavcor <- best_of(5, lavCor(ordinal, ordered = items))
cat(sprintf("lavCor, 1000 x 30, five categories: %.3f s (best of 5)\n", lavcor))

args <- commandArgs(trailingOnly = TRUE)
set.seed(2026)
for (k in 1:2) {
    p <- 30 * k
    x <- if (length(args) >= k) as.matrix(read.csv(args[k], header = FALSE)) else five_factor_data(p)
    t <- system.time(fa.parallel(x, fa = "fa", n.iter = 500, sim = FALSE, plot = FALSE))[["elapsed"]]
    cat(sprintf("fa.parallel (factors, 500 resampled sets), 1000 x %d: %.2f s\n", p, t))
}
