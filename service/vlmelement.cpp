/*
 * Holds a media server element's descriptive values and collects its options as a list in order of
 * arrival, without duplicates, by a linear comparison on each append.
 */
#include "service/vlmelement.h"

VlmElement::VlmElement() = default;

VlmElement::VlmElement(const std::string& name) : name_(name)
{
}

VlmElement::VlmElement(const std::string& name, const std::string& input,
                       const std::string& output, const std::string& option)
    : name_(name), input_(input), output_(output), options_{option}
{
}

void VlmElement::SetOption(const std::string& option)
{
    for (const std::string& held : options_) {
        if (held == option)
            return;
    }
    options_.push_back(option);
}
