// The program headers of a 64-bit ELF file: what the dynamic loader sets up when a host loads
// a shared object.
#pragma once

#include <elf.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace ddxtest {

// The types (PT_LOAD, PT_TLS, …) of the program headers of the ELF file at path, in order;
// empty when it is not a readable 64-bit ELF file.
inline std::vector<std::uint32_t> ProgramHeaderTypes(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  Elf64_Ehdr header{};
  if (!file.read(reinterpret_cast<char*>(&header), sizeof header) ||
      std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 || header.e_ident[EI_CLASS] != ELFCLASS64)
    return {};
  std::vector<std::uint32_t> types;
  for (unsigned i = 0; i < header.e_phnum; ++i) {
    Elf64_Phdr entry{};
    file.seekg(static_cast<std::streamoff>(header.e_phoff + i * header.e_phentsize));
    if (!file.read(reinterpret_cast<char*>(&entry), sizeof entry)) return {};
    types.push_back(entry.p_type);
  }
  return types;
}

}  // namespace ddxtest
