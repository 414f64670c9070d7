// The replay of a fuzzer's inputs in every build: replay_main runs each file
// of the folders it is given through CheckInput, which each replay defines.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zentrovia::fuzz {

// Runs the property checks on one input; a failed check aborts.
void CheckInput(const uint8_t* data, std::size_t size);

}  // namespace zentrovia::fuzz
