// The release of the program, as the banner and the citation lines of the
// references name it.
#pragma once

inline constexpr char kReleaseVersion[] = "1.00.00";
inline constexpr char kReleaseArchitecture[] = "x64bits";
inline constexpr char kReleaseDate[] = "November, 2024";
