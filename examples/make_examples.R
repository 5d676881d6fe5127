# Writes the example data sets of examples/ from stated populations, with a
# fixed seed. Run from this folder: Rscript make_examples.R
# Requires only base R and the mvtnorm package.
suppressPackageStartupMessages(library(mvtnorm))
set.seed(20261212)

# Sigma = Lambda Phi Lambda' with unit variances.
population <- function(lambda, phi) {
  common <- lambda %*% phi %*% t(lambda)
  common + diag(1 - diag(common))
}

write_rows <- function(x, file, digits) {
  write.table(formatC(x, format = "f", digits = digits), file, quote = FALSE,
              row.names = FALSE, col.names = FALSE, sep = " ")
}

# 1. continuous_items.dat: 400 participants, 10 items, two correlated
#    factors (phi = .35), items 1-5 on the first, 6-10 on the second, small
#    cross-loadings; normal scores with three decimals.
lambda <- cbind(c(.70, .65, .60, .55, .70, .10, .00, .05, .00, .10),
                c(.05, .00, .10, .00, .05, .70, .60, .65, .55, .50))
phi <- matrix(c(1, .35, .35, 1), 2, 2)
x <- rmvnorm(400, sigma = population(lambda, phi))
write_rows(x, "continuous_items.dat", 3)

# 2. ordinal_items.dat: 500 participants, 8 items on a five-point scale
#    (codes 1-5), two factors (phi = .40), items 1-4 and 5-8; normal latent
#    responses cut at fixed, slightly skewed thresholds.
lambda <- cbind(c(.75, .70, .65, .60, .00, .05, .00, .10),
                c(.00, .05, .10, .00, .70, .65, .60, .55))
phi <- matrix(c(1, .40, .40, 1), 2, 2)
y <- rmvnorm(500, sigma = population(lambda, phi))
cuts <- c(-1.5, -0.6, 0.3, 1.2)
codes <- apply(y, 2, function(v) findInterval(v, cuts) + 1)
write.table(codes, "ordinal_items.dat", quote = FALSE, row.names = FALSE, col.names = FALSE)

# 3. correlation_matrix.dat: the population correlation matrix (p rows of p
#    values) of 9 variables with three correlated factors, for a run with a
#    stated sample size of 300.
lambda <- cbind(c(.75, .70, .65, 0, 0, 0, 0, 0, 0),
                c(0, 0, 0, .70, .60, .55, 0, 0, 0),
                c(0, 0, 0, 0, 0, 0, .70, .65, .60))
phi <- matrix(c(1, .30, .20, .30, 1, .25, .20, .25, 1), 3, 3)
write_rows(population(lambda, phi), "correlation_matrix.dat", 6)

# 4. cfa_items.dat: 300 participants, 9 variables, three correlated factors
#    with three indicators each (the same population as 3), normal scores
#    with three decimals, for a confirmatory run.
x <- rmvnorm(300, sigma = population(lambda, phi))
write_rows(x, "cfa_items.dat", 3)
