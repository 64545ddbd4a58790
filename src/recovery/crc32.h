// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <cstdint>

// CRC-32 (the polynomial of zlib and PNG), continued from `crc` when a message comes in parts.
std::uint32_t crc32(const void *data, std::size_t size, std::uint32_t crc = 0);
