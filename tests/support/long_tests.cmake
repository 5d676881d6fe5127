# The longest tests, named as `ctest -N` lists them, with their time in
# seconds under the sanitizers on an idle machine, roughly. ctest starts the
# costliest tests first, so that none of them starts last and runs alone at
# the end. The window tests (release build only) run one at a time, under the
# lock xvfb: together they take a minute and more, so each starts early. The
# other tests are ordered by the times ctest kept from the last run in the
# same build folder, when there is one (scripts/test.sh hands the release
# run's times to a first sanitizer run). A name that is not a test of this
# build is passed over.
set(kalder_long_tests
  "Examples/GoldenReportTest.ReportEqualsTheCommittedOne/cfa_items_cfa" 95
  "CfaRunTest.BootstrapRunWritesIntervalListingsOnce" 95
  "CfaRunTest.BcaRunOfAnOrthogonalModelListsNoInterFactorIntervals" 95
  "CfaRunTest.SolomonSectionOnlyForASplitSample" 37
  "EfaClosingStagesTest.PureBifactorModelUnderImputationKeepsTheConfiguredNumberOfFactors" 33
  "BifactorSections.EverySectionOfOneDataSet" 32
  "PlantedDoublet.ImageErecAndEnideFormsListThePlantedPairAlone" 32
  "CfaRunTest.IrtIntervalsFollowTheLoadingIntervals" 29
  "Examples/GoldenReportTest.ReportEqualsTheCommittedOne/cfa_items_efa" 29
  "Examples/GoldenReportTest.ReportEqualsTheCommittedOne/ordinal_efa" 28
  "Examples/GoldenReportTest.ReportEqualsTheCommittedOne/continuous_efa" 27
  "Bifactor.RecoversKnownPopulationWithGeneralFactorLast" 28
  "Mrfa.AtLedermannsBoundEveryCallerSeedGetsTheLeastMinimum" 47
  KalderWindowSmoke 60
  KalderProgressWindow 60
  KalderSimplimaxWindow_cancel 60
  KalderSimplimaxWindow_ok 60
  KalderReadDataWindows 60
  KalderConfigureWindows 60
  KalderPatternWindows 60
  KalderPreliminaryToolsWindows 60
  KalderComputeWindow 60
  KalderEveryDialogWindow 90
  KalderFirstAnalysisWindow 120
  KalderStartUpWindow 10
  # (The window checks on laptops' screens run on displays of their own,
  # beside each other and those under xvfb.)
  KalderEveryDialogWindow_1366x736_Sans-10 90
  KalderEveryDialogWindow_1366x736_DejaVu-Sans-11 90
  KalderEveryDialogWindow_1280x720_Sans-10 90
  KalderEveryDialogWindow_1280x720_DejaVu-Sans-11 90
  KalderEveryDialogWindow_1024x768_Sans-10 90
  KalderEveryDialogWindow_1024x768_DejaVu-Sans-11 90
  KalderFirstAnalysisLaptopWindow 120
)
list(LENGTH kalder_long_tests count)
math(EXPR last "${count} - 1")
foreach(i RANGE 0 ${last} 2)
  math(EXPR j "${i} + 1")
  list(GET kalder_long_tests ${i} name)
  list(GET kalder_long_tests ${j} seconds)
  set_tests_properties("${name}" PROPERTIES COST ${seconds})
endforeach()

# Whole runs and simulations inside the unit tests' executables: the label
# `long` keeps them out of the AddressSanitizer stage of scripts/test.sh
# (the release build runs them). The labels given replace the executable's,
# so a test of a `threads` executable names that label too ("long+threads").
# A long test of a `threads` executable that runs on one thread alone is
# labelled `one-thread` too: the sanitizer stage runs it, the ThreadSanitizer
# stage, where it would take minutes and see no second thread, leaves it out.
# The twenty minimum-rank fits at Ledermann's bound, 47 s in the release
# build and over five minutes under the sanitizers, are long as well.
set(kalder_whole_run_tests
  "CfaRunTest.BootstrapRunWritesIntervalListingsOnce" long
  "CfaRunTest.BcaRunOfAnOrthogonalModelListsNoInterFactorIntervals" long
  "CfaRunTest.SolomonSectionOnlyForASplitSample" long
  "CfaRunTest.IrtIntervalsFollowTheLoadingIntervals" long
  "CfaRunTest.WritesTheWholeConfirmatoryReportInOrder" long
  "CfaRunTest.MissingValuesWriteTheConsensusSolutionAndImputedPersonFit" long
  "EfaClosingStagesTest.PureBifactorModelUnderImputationKeepsTheConfiguredNumberOfFactors" long
  "DuramixSimulation.CorrectedPIsUniformUnderACorrectModelAndSmallUnderAnOmittedCrossLoading" long
  "PlantedDoublet.ImageErecAndEnideFormsListThePlantedPairAlone" long+threads
  "Bifactor.RecoversKnownPopulationWithGeneralFactorLast" long+threads
  "Mrfa.EveryCallerSeedGetsTheSameOptimum" one-thread+threads
  "Mrfa.AtLedermannsBoundEveryCallerSeedGetsTheLeastMinimum" long+one-thread+threads
  "Mrfa.NearlyExactStructureIsFitted" one-thread+threads
  "Mrfa.AtLedermannsBoundMovingOneCommunalityAtATimeLeadsIntoTheLeastMinimum" one-thread+threads
)
list(LENGTH kalder_whole_run_tests count)
math(EXPR last "${count} - 1")
foreach(i RANGE 0 ${last} 2)
  math(EXPR j "${i} + 1")
  list(GET kalder_whole_run_tests ${i} name)
  list(GET kalder_whole_run_tests ${j} labels)
  string(REPLACE "+" ";" labels "${labels}")
  set_tests_properties("${name}" PROPERTIES LABELS "${labels}")
endforeach()
