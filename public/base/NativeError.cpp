/*
 * Builds ENativeError with its UTF-16 message and a UTF-8 copy for what(). Raises assertion
 * failures as that same error.
 */
#include "public/base/NativeError.h"

#include "public/base/TextConv.h"

ENativeError::ENativeError(std::u16string message)
    : message_(std::move(message)), what_(Utf16ToUtf8(message_)) {}

ENativeError::~ENativeError() = default;

void RaiseAssertion(std::u16string_view message) {
  throw ENativeError(std::u16string(message));
}
