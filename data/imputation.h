// Hot-Deck multiple imputation of missing item responses, and the pairing of
// two factor solutions by congruence.
#pragma once

#include <string>

class Matriz;
struct CGroupDataset;

constexpr int kImputations = 5;

// Fills completed[0..4] with new registered N x p matrices: X with every
// missing cell (M = 1) replaced. A case missing at most half of its items
// takes, in each completed set, the value of one of its five nearest
// complete cases (nearest on the items it answered); a case missing more
// takes the column modes of the observed cells. Returns false, with a
// message for the user and no completed sets, when some case to impute from
// donors has fewer than five complete cases to draw from.
bool ImputeHotDeckMultiple(const Matriz* x, const Matriz* m, Matriz* completed[kImputations],
                           std::string* message);

// The same on a data set's selected variables (m_analysedRawData with
// m_analysedMissingIndicator), into its five imputation records.
bool ImputeHotDeckMultiple(CGroupDataset* dataset, std::string* message);

// The five complete cases nearest to one case, nearest first (equal
// distances in data order), as a new registered 5 x p matrix. Returns null
// when fewer than five of the other cases are complete.
Matriz* ImputeCaseFromDonors(const Matriz* caseValues, const Matriz* caseMissing, const Matriz* others,
                             const Matriz* othersMissing);

// Puts the factors of B into the order and orientation of the reference A by
// greedy pairing on absolute congruence; the factor correlations follow.
// The outputs may be the inputs themselves.
void MatchFactorsByCongruence(const Matriz* a, const Matriz* b, const Matriz* phiB, Matriz* alignedLoadings,
                              Matriz* alignedPhi);
