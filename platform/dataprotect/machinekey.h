// The machine key of data protection: etc/zov/machine.key below the root.
#pragma once
#include <sodium.h>

#include <array>

using MachineKey = std::array<unsigned char, crypto_secretbox_KEYBYTES>;

// Reads the key; false with the last error set when it is missing or not a
// key. With `create`, a missing key is made first: written whole under a
// temporary name and linked into place, so concurrent first uses agree on
// one key and no reader ever sees a part of one.
bool LoadMachineKey(MachineKey& key, bool create);
