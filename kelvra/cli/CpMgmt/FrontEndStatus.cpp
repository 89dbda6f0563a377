/*
 * Builds a complete status document in local objects and writes it at once, without touching the
 * response state that MWCliRootCp shares between commands.
 */
#include "FrontEndStatus.h"

#include <cstdio>

#include "RunOptions.h"
#include "System.h"
#include "json/writer.h"

extern const char *const KLV_CLI_VERSION;

int writeFrontEndStatus(int status, const std::string &description, U8 controller, bool nameController) {
    json::Object cs;
    char os[256];
    std::snprintf(os, sizeof os, "%s", "Unknown");
    if (System::getInstance() != nullptr)
        System::getInstance()->getOSVersion(os);
    os[sizeof os - 1] = '\0';
    cs["CLI Version"] = json::String(KLV_CLI_VERSION);
    cs["Operating system"] = json::String(os);
    // With token_C_All set, controller 3 is left out by default and named when nameController is
    // true.
    if ((nameController || !runOptions().token_C_All) && controller != 255)
        cs["Controller"] = json::Number(controller);
    cs["Status"] = json::String(status != 0 ? "Failure" : "Success");
    cs["Description"] = json::String(description.empty() ? "None" : description);
    json::Object doc;
    doc["Command Status"] = cs;
    json::Writer::Write(doc);
    return 0;
}
