#pragma once
// The management controller's clock as the local store reads it. The
// controller REST adapter implements it.
#include <QString>

class IControllerClock {
public:
    virtual ~IControllerClock() = default;
    // The controller's current date and time (ISO 8601); empty text when it
    // cannot be read.
    virtual void getControllerDateTime(QString &dateTime) = 0;
};
