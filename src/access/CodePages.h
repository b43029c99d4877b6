#pragma once

#include <QtGlobal>

#include <array>

namespace Orvane::Access::Jet {

// The characters of bytes 0x80 to 0xFF in Windows code page `number` (1250 to
// 1258); 1252 for any other. Bytes below 0x80 are ASCII in all of them.
const std::array<char16_t, 128>& codePageHigh(quint16 number);

} // namespace Orvane::Access::Jet
