#pragma once
// XML text encoding of everything shown inside the command envelope:
// control characters (other than white space) and bytes from 0x80 become a
// blank; " & ' < > become their entities.
#include <string>

std::string xml_encode(const std::string &in);
// `out` must hold 6 * strlen(in) + 1 bytes.
void xml_encode(const char *in, char *out);
