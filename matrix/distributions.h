// Probabilities and critical values of the normal and chi-square
// distributions, the bivariate normal orthant probability, the gamma and
// error functions and Fisher's z. Stateless free functions.
#pragma once

double NormalCdf(double x);
double InverseNormal(double p);
double InverseNormalAs241(double p);
double NormalCdfByErf(double x);
double ErrorFunction(double x);
double BivariateNormalUpperOrthant(double h, double k, double r);
double GammaFunction(double x);
double ChiSquareUpperTail(double x, int df);
double ChiSquareCriticalLower(int df);
double ChiSquareCriticalUpper(int df);
double ChiSquareCriticalSearch(double df, double variance, double alpha);
double FisherZ(double r);
