// What the grammar's actions fill: the command object of one parse.
#pragma once

#include <cstddef>
#include <string>

namespace kelvra {
namespace grammar {

class CommandTarget {
public:
    virtual ~CommandTarget() = default;
    virtual void setMWCLI(int on) = 0;
    virtual void setTokenId(unsigned short token) = 0;
    virtual void setCmdProcessorID(unsigned short id) = 0;
    virtual void setObjType(int type) = 0;
    virtual void setPrinterType(int writer) = 0;
    virtual void setprinterpagesize(unsigned int lines) = 0;
    // Appends one attribute at the end of the command's attribute list.
    virtual void addAttribute(unsigned short key, const std::string& value) = 0;
    // The attributes already in the list when the parse starts.
    virtual std::size_t attributeCount() const = 0;
    virtual unsigned short attributeKey(std::size_t index) const = 0;
    virtual const std::string& attributeValue(std::size_t index) const = 0;
};

// The target of the next parses; null selects the command object that
// cmdObjectP designates.
void setCommandTarget(CommandTarget* target);

// The target the running parse fills (valid from its first reduction on).
CommandTarget* currentTarget();

} // namespace grammar
} // namespace kelvra
