#pragma once
// The one error type of the player: a failure with a number and a description,
// raised by any failing operation and caught only by the step's error ending,
// start-up and --check.

#include <cstdint>
#include <exception>
#include <string>

namespace vimbra {

// The host's failure numbers; the descriptions are in failure.cpp.
enum class FailureNumber : std::int32_t {
    invalid_argument = 5,
    overflow = 6,
    out_of_memory = 7,
    division_by_zero = 11,
    bad_file_name = 52,
    file_not_found = 53,
    input_past_end = 62,
    permission_denied = 70,
    path_file_access = 75,
    path_not_found = 76,
    invalid_property_value = 380,
    dll_function_not_found = 453,
    invalid_picture = 481,
};

class Failure : public std::exception {
public:
    // A catalogue failure, with the catalogue's description.
    explicit Failure(FailureNumber number);
    Failure(std::int32_t number, std::string description);

    std::int32_t number() const { return m_number; }
    const std::string& description() const { return m_description; }
    bool is(FailureNumber number) const { return m_number == static_cast<std::int32_t>(number); }
    const char* what() const noexcept override { return m_description.c_str(); }

private:
    std::int32_t m_number;
    std::string m_description;
};

// The exception being handled, as a failure: a Failure as it is; what says
// the system ran short (bad_alloc, a size too large, a thread or a lock it
// would not give) as 7; anything else as 5. Call only inside a catch block.
Failure current_failure();

// The text a person reads: the number behind a sign position, ": ", the
// description (" 62: Input past end of file", "-5: ...").
std::string failure_prompt(const Failure& failure);

// The prompt without its sign position's blank, for a line on a terminal.
std::string failure_message(const Failure& failure);

}  // namespace vimbra
