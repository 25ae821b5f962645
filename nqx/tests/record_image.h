// Helpers for comparing a record's bytes with a literal byte image.
#pragma once

#include <cstring>
#include <string>
#include <vector>

inline std::vector<unsigned char> bytes_from_hex(const std::string& hex) {
  std::vector<unsigned char> out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) out.push_back(static_cast<unsigned char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return out;
}

template <typename Record>
std::vector<unsigned char> bytes_of(const Record& record) {
  std::vector<unsigned char> out(sizeof record);
  std::memcpy(out.data(), &record, sizeof record);
  return out;
}
