// The page of one NQX file, as `nqxdump --html FILE` writes it with its default
// options, as text: for callers that keep many files' pages apart from the
// script and style that they all share (the archive's index page).
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace nqx {

// The page of the file at `path`, titled `name`. Throws nqx::Error with the
// reason when the file cannot be read or has more vectors than a page draws.
std::string html_page(const std::filesystem::path& path, const std::string& name);

// The script and the style sheet that every page holds, each once, as the
// page holds them (between <script> and </script>, <style> and </style>).
std::string_view page_script_text();
std::string_view page_style_text();

}  // namespace nqx
