#include "ClassRegistration.h"

// The constants the prototypes are built from come first, so that they are
// initialised before the registrars below run.
#include "KavriBaseConstants.h"
#include "KavriDataClasses.h"

#include "CGlobal.h"
#include "InventoryClasses.h"
#include "MessageId.h"
#include "TaskQueueClasses.h"

namespace kavri::datamodel {
namespace {

QList<HSharedPtr> &prototypes() {
    static QList<HSharedPtr> list;
    return list;
}

// Holds one prototype of its class for the life of the process.
template <typename T>
struct ClassRegistrar {
    explicit ClassRegistrar(const char *className) {
        prototype = T::registerPrototype(QString::fromLatin1(className));
        prototypes().append(prototype);
    }
    HSharedPtr prototype;
};

struct MessageNameRegistrar {
    MessageNameRegistrar() {
        CGlobal::setMessageNameResolver([](int value) { return messageIdToName(value); });
    }
};

// Order of registration. The inventory registers its two list classes with
// itself; their own registrations that follow change nothing.
const ClassRegistrar<CKavriZuvDetails> zuvDetails("CKavriZuvDetails");
const ClassRegistrar<CKavriData> kavriData("CKavriData");
const ClassRegistrar<CKavriSettingsData> kavriSettings("CKavriSettingsData");
const ClassRegistrar<COrvoData> orvoData("COrvoData");
const ClassRegistrar<CSystemInventory> systemInventory("CSystemInventory");
const ClassRegistrar<CFailedDependencyComponents> inventoryFailed("CFailedDependencyComponents");
const ClassRegistrar<CComponentInventory> inventoryComponents("CComponentInventory");
const ClassRegistrar<CFailedDependencyComponents> failedDependency("CFailedDependencyComponents");
const ClassRegistrar<CComponentInventory> componentInventory("CComponentInventory");
const ClassRegistrar<COrvoInstallState> installState("COrvoInstallState");
const ClassRegistrar<CKavriSchedule> schedule("CKavriSchedule");
const ClassRegistrar<COrvoInstallSchedule> installSchedule("COrvoInstallSchedule");
const ClassRegistrar<CZUVInstallSetComponent> installSetComponent("CZUVInstallSetComponent");
const MessageNameRegistrar messageNames;

} // namespace

const QList<HSharedPtr> &registeredPrototypes() { return prototypes(); }

} // namespace kavri::datamodel
