#include "app/display_cells.h"

#include <cstddef>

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

std::string DisplayCells(const std::string& line) {
  std::string cells(kDisplayCellColumns, kBlankCell);
  for (std::size_t column = 0; column < cells.size() && column < line.size(); ++column) {
    const auto byte = static_cast<unsigned char>(line[column]);
    if (byte == 0) break;
    if (HasGlyph(byte)) cells[column] = static_cast<char>(byte);
  }
  return cells;
}

}  // namespace vantorel
