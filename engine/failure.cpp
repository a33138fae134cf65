/*
 * Gives each catalogued failure number its fixed description and turns any exception being handled
 * into a Failure. A Failure built from a number looks up its text in the catalogue, and falls back
 * to a generic text for numbers not in it. failure_prompt puts a blank before a non-negative
 * number as its sign position, and failure_message strips that blank again.
 */
#include "engine/failure.h"

#include <new>
#include <stdexcept>
#include <system_error>
#include <utility>

namespace vimbra {
namespace {

struct CatalogueEntry {
    FailureNumber number;
    const char* description;
};

// Searched in order; each number appears once, so the first match is the only one.
constexpr CatalogueEntry catalogue[] = {
    {FailureNumber::invalid_argument, "Invalid procedure call or argument"},
    {FailureNumber::overflow, "Overflow"},
    {FailureNumber::out_of_memory, "Out of memory"},
    {FailureNumber::division_by_zero, "Division by zero"},
    {FailureNumber::bad_file_name, "Bad file name or number"},
    {FailureNumber::file_not_found, "File not found"},
    {FailureNumber::input_past_end, "Input past end of file"},
    {FailureNumber::permission_denied, "Permission denied"},
    {FailureNumber::path_file_access, "Path/File access error"},
    {FailureNumber::path_not_found, "Path not found"},
    {FailureNumber::invalid_property_value, "Invalid property value"},
    {FailureNumber::dll_function_not_found, "Specified DLL function not found"},
    {FailureNumber::invalid_picture, "Invalid picture"},
};

const char* description_of(FailureNumber number) {
    for (const auto& entry : catalogue) {
        if (entry.number == number) return entry.description;
    }
    return "Application-defined or object-defined error";
}

}  // namespace

Failure::Failure(FailureNumber number)
    : m_number(static_cast<std::int32_t>(number)), m_description(description_of(number)) {}

Failure::Failure(std::int32_t number, std::string description)
    : m_number(number), m_description(std::move(description)) {}

std::string failure_prompt(const Failure& failure) {
    // A negative number brings its own minus sign, so -5 gives "-5: ..." while 62 gives " 62:
    // Input past end of file".
    std::string sign = failure.number() < 0 ? "" : " ";
    return sign + std::to_string(failure.number()) + ": " + failure.description();
}

std::string failure_message(const Failure& failure) {
    std::string prompt = failure_prompt(failure);
    return prompt.front() == ' ' ? prompt.substr(1) : prompt;
}

Failure current_failure() {
    try {
        // Rethrows the exception being handled; with none being handled, std::terminate is called.
        throw;
    } catch (const Failure& failure) {
        return failure;
    } catch (const std::bad_alloc&) {
        return Failure(FailureNumber::out_of_memory);
    } catch (const std::length_error&) {
        return Failure(FailureNumber::out_of_memory);
    } catch (const std::system_error&) {
        return Failure(FailureNumber::out_of_memory);
    } catch (...) {
        return Failure(FailureNumber::invalid_argument);
    }
}

}  // namespace vimbra
