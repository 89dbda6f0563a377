#pragma once
// Credential sources of the Redfish library: switches taken out of a command
// line, the credentials file, and small helpers. The records, their processed
// form, Base64 and the obscured text form are the channel library's.
#include "Credentials.h"

#include <cstddef>
#include <cstdint>

// Takes credential switches out of an argument vector; the caller owns the
// new vector (free it with free()), the strings stay the caller's.
int ParseCredentials(CREDENTIALS *out, int *argc, char ***argv, unsigned flags);
int LoadCredentialsFromFile(CREDENTIALS *out, const char *path);
int SaveCredentialsToFile(const CREDENTIALS *in, const char *path);
// Releases the user name and password a CREDENTIALS record owns and zero-fills it.
void FreeCredentials(CREDENTIALS *record);

bool Base64DecodeBuffer(void *buffer, size_t size, size_t *outLength, const char *text, size_t length);

namespace kvrf {
// Plain text of an obscured field; a null or empty field stands for the
// empty text (masking the empty text gives none). Null when the field fails
// its check. Free with WipeAndFree.
char *RevealSecret(const char *masked);
} // namespace kvrf
