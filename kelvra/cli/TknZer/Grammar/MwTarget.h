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
    virtual void addAttribute(unsigned short key, const std::string &value) = 0;
    // Calls visit(key, value) for each attribute of the list, in order.
    virtual void forEachAttribute(void (*visit)(unsigned short key, const std::string &value)) const = 0;
};

// The command object that cmdObjectP designates.
CommandTarget *cmdObjectTarget();

} // namespace grammar
} // namespace kelvra
