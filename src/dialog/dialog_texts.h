// What the dialog says and offers, the same on every front end: the prompts, the guide and
// the file dialogs' filters.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "fsutil/error.h"

namespace karvelo::dialog {

inline constexpr std::string_view kCaption = "Karvelo 0.5.1";
inline constexpr std::string_view kFolderTitle = "Select Directory";
inline constexpr std::string_view kNotAnInteger = "Please enter an integer.";
inline constexpr std::string_view kTileTooSmall = "Tile width and height must be at least 1.";

// What Exit says before the dialog closes when the settings could not be saved.
std::string SettingsNotSaved(const Error& error);

// One line of a file dialog's type list: what it shows and the patterns it stands for.
struct FilterEntry {
  std::string name;
  std::vector<std::string> patterns;  // "*.png"
};
using FileFilter = std::vector<FilterEntry>;

// Which metafiles the image layer of this build decodes: WMF everywhere, EMF where the
// system draws metafiles.
enum class Metafiles { kWmf, kWmfAndEmf };

// First every file name the image layer decodes (it goes by content, not by name), then the
// classic list, then everything.
FileFilter SourceFilter(Metafiles metafiles);
FileFilter CalibrationFilter();
FileFilter JarFilter();

// What a screen reader says of a control: its name (empty: the control's own caption or label
// names it well) and what it is for.
struct ControlText {
  int id;
  std::string_view name;
  std::string_view description;
};

// The names and descriptions of the controls a screen reader meets, by control number.
std::span<const ControlText> ControlTexts();

// The short guide to the fields (F1).
std::string Guide(Metafiles metafiles);

}  // namespace karvelo::dialog
