#include "RaidElement.h"

#include "Controller.h"

RaidElementData::RaidElementData(Controller *controller, RaidElementId *id)
    : controllerPtr_(controller), controllerIdPtr_(controller ? controller->getControllerId() : nullptr), idPtr_(id) {}

RaidElementData::~RaidElementData() { delete idPtr_; }
