// Whole files as bytes, through the platform. Failures raise ENativeError
// naming the file and the system's reason; files above INT_MAX bytes are
// refused, as the library's callers count lengths in 32 bits.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

std::string ReadFileBytes(std::u16string_view fileName);
// Creates or replaces the file.
void WriteFileBytes(std::u16string_view fileName, std::string_view bytes);
// Replaces the file as one step: the bytes go to a new file beside it, which
// is then moved over it, so that a reader (or a crash) meets either the old
// content or the new one, never a part. Nothing is left behind on failure.
void ReplaceFileBytes(std::u16string_view fileName, std::string_view bytes);

// For the platform halves: the errors' texts in one place.
[[noreturn]] void RaiseFileError(const char16_t* what, std::u16string_view fileName, std::u16string_view reason);
void CheckFileSize(uint64_t size, std::u16string_view fileName);
