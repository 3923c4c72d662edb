// Reads a plug-in DLL's version resource as Windows shows it in the file's properties, and
// checks it against the one version and against what the library itself registers.
//
//   usage: version_info DLL VERSION   (exit status 0 when every field is right)
#include <windows.h>

#include <cstdio>
#include <string>

#include "host_library.h"

namespace {

// Counts failed checks across the whole run; main turns it into the exit status at the end.
int failures = 0;

// Prints and counts a mismatch but lets the run go on, so one run lists every wrong field, not
// just the first.
void Expect(bool ok, const std::string& what) {
  if (ok) return;
  std::printf("version resource: %s\n", what.c_str());
  ++failures;
}

std::string Narrow(const wchar_t* text) {
  std::string out;
  for (; text && *text; ++text) out += *text < 128 ? static_cast<char>(*text) : '?';
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s DLL VERSION\n", argv[0]);
    return 2;
  }
  const std::string path = argv[1], version = argv[2];
  DWORD ignored = 0;
  const DWORD size = GetFileVersionInfoSizeA(path.c_str(), &ignored);
  if (size == 0) {
    std::printf("version resource: %s has none\n", path.c_str());
    return 1;
  }
  std::string data(size, '\0');
  if (!GetFileVersionInfoA(path.c_str(), 0, size, data.data())) {
    std::printf("version resource: %s cannot be read\n", path.c_str());
    return 1;
  }
  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT length = 0;
  // The pointer returned points into data, so data has to stay alive and unchanged while fixed is
  // in use.
  if (!VerQueryValueW(data.data(), L"\\", reinterpret_cast<void**>(&fixed), &length) || !fixed) {
    std::printf("version resource: no fixed file information\n");
    return 1;
  }
  char numbers[64];
  std::snprintf(numbers, sizeof numbers, "%lu.%lu.%lu.%lu", fixed->dwFileVersionMS >> 16,
                fixed->dwFileVersionMS & 0xFFFF, fixed->dwFileVersionLS >> 16,
                fixed->dwFileVersionLS & 0xFFFF);
  Expect(numbers == version + ".0", std::string("file version ") + numbers);
  Expect(fixed->dwProductVersionMS == fixed->dwFileVersionMS &&
             fixed->dwProductVersionLS == fixed->dwFileVersionLS,
         "product version differs from the file version");

  const auto text = [&](const wchar_t* name) {
    const std::wstring key = std::wstring(L"\\StringFileInfo\\040904B0\\") + name;
    wchar_t* value = nullptr;
    UINT chars = 0;
    // A missing string reads as empty, so it fails the checks below like a wrong one would.
    if (!VerQueryValueW(data.data(), key.c_str(), reinterpret_cast<void**>(&value), &chars))
      return std::string();
    return Narrow(value);
  };
  Expect(text(L"FileVersion") == version, "FileVersion \"" + text(L"FileVersion") + "\"");
  Expect(text(L"ProductVersion") == version, "ProductVersion \"" + text(L"ProductVersion") + "\"");
  Expect(!text(L"CompanyName").empty(), "no CompanyName");
  Expect(text(L"LegalCopyright").find("MIT") != std::string::npos,
         "LegalCopyright \"" + text(L"LegalCopyright") + "\" names no licence");
  // Without a separator find_last_of gives npos, and npos + 1 wraps to 0, so the whole path is the
  // file name.
  const std::string file = path.substr(path.find_last_of("/\\") + 1);
  Expect(text(L"OriginalFilename") == file,
         "OriginalFilename \"" + text(L"OriginalFilename") + "\"");

  // The description names the effect the library registers.
  HostLibrary library(path);
  // The buffers are zeroed and one byte longer than the length passed, which leaves room for a
  // terminator.
  char name[256] = {}, description[256] = {};
  library.DelphiEffectName(name, 255);
  library.DelphiEffectDesc(description, 255);
  const std::string expected = std::string(name) + ": " + description;
  Expect(text(L"FileDescription") == expected,
         "FileDescription \"" + text(L"FileDescription") + "\", not \"" + expected + "\"");
  if (failures == 0) std::printf("%s: version %s, %s\n", file.c_str(), numbers, expected.c_str());
  return failures == 0 ? 0 : 1;
}
