#include "app/display_cells.h"

namespace vantorel {
namespace {

constexpr char kBlankCell = ' ';
constexpr unsigned char kFirstPrintable = 0x20;
constexpr unsigned char kDelete = 0x7F;

// The five bytes that Windows-1252 leaves without a character.
bool Undefined1252(unsigned char byte) {
  return byte == 0x81 || byte == 0x8D || byte == 0x8F || byte == 0x90 || byte == 0x9D;
}

bool HasGlyph(unsigned char byte) {
  return byte >= kFirstPrintable && byte != kDelete && !Undefined1252(byte);
}

}  // namespace

std::string DisplayGlyphs(const std::string& text) {
  std::string shown;
  for (const char character : text) {
    const auto byte = static_cast<unsigned char>(character);
    if (byte == 0) break;
    shown += HasGlyph(byte) ? character : kBlankCell;
  }
  return shown;
}

std::string DisplayCells(const std::string& line) {
  std::string cells = DisplayGlyphs(line.substr(0, kVfdColumns));
  cells.resize(kVfdColumns, kBlankCell);
  return cells;
}

}  // namespace vantorel
