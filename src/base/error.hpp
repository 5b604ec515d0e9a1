// Errors of the whole program. Every failure travels as an exception that
// carries the text meant for the user; the HTTP edge turns it into its reply.
#pragma once

#include <stdexcept>
#include <string>

namespace ziwei {

// Any failure with a message text.
class Error : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A table lookup with a key the table does not hold; the message names the key.
class LookupError : public Error {
public:
    using Error::Error;
};

// A date-time that leaves the representable years 1-9999, or a non-finite shift.
class DateRangeError : public Error {
public:
    using Error::Error;
};

}  // namespace ziwei
