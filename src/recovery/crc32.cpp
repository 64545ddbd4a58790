// SPDX-License-Identifier: GPL-3.0-or-later
#include "recovery/crc32.h"

#include <zlib.h>

// zlib's: a journal's base snapshot may be as large as the document, and it is checked at every
// start that finds one; zlib takes several bytes a step and is kept fast on every processor.
std::uint32_t crc32(const void *data, std::size_t size, std::uint32_t crc)
{
    return std::uint32_t(::crc32_z(crc, static_cast<const Bytef *>(data), size));
}
