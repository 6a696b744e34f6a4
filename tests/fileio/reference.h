#pragma once
// Files made and read by another library (tests/fileio/reference/fits_tiff.py, through the
// system's python3), to compare this program's readers and writers with.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "image/fpbuffer.h"

namespace reference {
inline const std::string kPython = "/usr/bin/python3";

inline std::string Script() {
  return std::string(ZEP_SOURCE_DIR) + "/tests/fileio/reference/fits_tiff.py";
}

inline bool Have(const std::string& pythonModule, const std::string& tool) {
  const std::string probe = kPython + " -c 'import " + pythonModule +
                            "' 2>/dev/null && command -v " + tool + " >/dev/null";
  return std::system(probe.c_str()) == 0;
}

inline int Shell(const std::string& command) {
  return std::system((command + " >/dev/null 2>&1").c_str());
}

struct Samples {
  std::string kind;  // the dump's sample type
  int width = 0, height = 0;
  std::vector<double> v;
};

// The files a make command wrote, with their samples in file order.
inline std::map<std::string, Samples> Make(const std::string& what,
                                           const std::filesystem::path& folder) {
  std::map<std::string, Samples> out;
  if (Shell(kPython + " " + Script() + " " + what + " '" + folder.string() + "'") != 0) return out;
  std::ifstream in(folder / "index.txt");
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    std::string name;
    Samples s;
    words >> name >> s.width >> s.height;
    // strtod, as the stream does not read "nan".
    for (std::string x; words >> x;) s.v.push_back(std::strtod(x.c_str(), nullptr));
    out[name] = std::move(s);
  }
  return out;
}

// The samples of one file as the other library reads them.
inline Samples Dump(const std::filesystem::path& file) {
  const std::filesystem::path text = file.string() + ".dump";
  Samples s;
  if (std::system(
          (kPython + " " + Script() + " dump '" + file.string() + "' > '" + text.string() + "'")
              .c_str()) != 0) {
    return s;
  }
  std::ifstream in(text);
  std::string name;
  in >> name >> s.kind;
  for (double x; in >> x;) s.v.push_back(x);
  return s;
}

// A 3 x 2 RGB image whose values exercise rounding at every sample type.
inline fpbuffer TestImage(bool wide) {
  fpbuffer image(3, 2, 0x17);
  const float values[6][3] = {{0, 12.3f, 255}, {100.5f, 64.25f, 200.7f},
                              {1, 2, 3},       {254.4f, 0.2f, 128},
                              {33, 66, 99},    {250, 5.5f, 77.7f}};
  for (int k = 0; k < 6; ++k) {
    for (int c = 0; c < 3; ++c) image.plane[c].x[k] = values[k][c];
  }
  if (wide) {  // values only float files keep
    image.plane[0].x[2] = -5.25f;
    image.plane[1].x[3] = 1000.125f;
    image.plane[2].x[4] = -1e-7f;
    image.plane[0].x[5] = 65536.5f;
  }
  return image;
}
}  // namespace reference
