// The texts of --help and --version, and the version line of the banner.
#pragma once

#include <array>
#include <cstddef>
#include <cstdio>
#include <string_view>

#include "quendal_version.h"

inline constexpr std::string_view kQuendalVersion = QUENDAL_VERSION;

namespace usage_detail {

// "   \n       |", the 55 columns inside the box, "| ", and a NUL.
inline constexpr std::string_view kBoxLeft = "   \n       |";
inline constexpr std::string_view kVersionLead = "                   version ";
inline constexpr std::size_t kBoxInside = 55;
inline constexpr std::size_t kLineSize = kBoxLeft.size() + kBoxInside + 2 + 1;
static_assert(kVersionLead.size() + kQuendalVersion.size() <= kBoxInside,
              "the version does not fit the banner's box");

constexpr std::array<char, kLineSize> banner_version_line() {
    std::array<char, kLineSize> line{};
    std::size_t at = 0;
    for (char c : kBoxLeft) line[at++] = c;
    for (char c : kVersionLead) line[at++] = c;
    for (char c : kQuendalVersion) line[at++] = c;
    while (at < kBoxLeft.size() + kBoxInside) line[at++] = ' ';
    line[at++] = '|';
    line[at++] = ' ';
    line[at] = '\0';
    return line;
}

inline constexpr std::array<char, kLineSize> kBannerVersionChars = banner_version_line();

}  // namespace usage_detail

// The banner's third line, its box padded to the same width whatever the
// version's length.
inline constexpr const char* kBannerVersionLine = usage_detail::kBannerVersionChars.data();

// What quendal --help (or -h) prints: the command line, the options, an
// example and where the manual is.
void print_help(std::FILE* out);

// One line: the name and the version.
void print_version(std::FILE* out);
