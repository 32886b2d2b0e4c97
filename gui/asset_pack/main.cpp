// tidewharf_asset_pack --dir DIR --name NAME --out OUT [--icon PNG]
//
// Packs the built front-end files under DIR into OUT/NAME.cpp, with the
// stored bytes beside it in OUT/NAME/ (and the icon's pixels, when given).
// A file is only rewritten when its content changes, so an unchanged
// front-end rebuilds nothing.

#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>

#include "gui/asset_pack/pack.hpp"

namespace {

namespace fs = std::filesystem;

void write_if_changed(const fs::path& path, const std::string& bytes) {
  {
    std::ifstream in(path, std::ios::binary);
    if (in) {
      std::ostringstream old;
      old << in.rdbuf();
      if (old.str() == bytes) return;
    }
  }
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
  if (!out.flush()) throw std::runtime_error("cannot write " + path.string());
}

}  // namespace

int main(int argc, char** argv) {
  std::map<std::string, std::string> options;
  for (int i = 1; i + 1 < argc; i += 2) options[argv[i]] = argv[i + 1];
  if (!options.contains("--dir") || !options.contains("--name") || !options.contains("--out")) {
    std::cerr << "usage: tidewharf_asset_pack --dir DIR --name NAME --out OUT [--icon PNG]\n";
    return 2;
  }
  try {
    namespace pack = tidewharf::gui::asset_pack;
    const std::string name = options["--name"];
    const fs::path out = fs::absolute(options["--out"]);
    const fs::path blob_dir = out / name;
    fs::create_directories(blob_dir);
    const auto files = pack::pack_folder(options["--dir"]);
    std::vector<std::string> paths;
    std::vector<fs::path> blobs;
    for (std::size_t i = 0; i < files.size(); ++i) {
      paths.push_back(files[i].path);
      blobs.push_back(blob_dir / ("blob-" + std::to_string(i) + ".br"));
      write_if_changed(blobs.back(), files[i].stored);
    }
    std::optional<fs::path> icon;
    std::string pixels;
    if (options.contains("--icon")) {
      icon = blob_dir / "icon.rgba";
      pixels = pack::decode_icon(options["--icon"]);
      write_if_changed(*icon, pixels);
    }
    std::string source = pack::generated_source(name, files, pack::perfect_layout(paths), blobs, icon);
    if (icon) source += "// Icon pixels: " + pack::sha256_hex(pixels) + "\n";
    write_if_changed(out / (name + ".cpp"), source);
  } catch (const std::exception& e) {
    std::cerr << "tidewharf_asset_pack: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
