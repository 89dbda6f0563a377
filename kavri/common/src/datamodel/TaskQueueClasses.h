#pragma once
// Record classes of the controller's update task queue: the queue namespace
// as the controller returns it, and one component of an install set. Neither
// is persistent.
#include "RecordClass.h"

class CLumoAdapter;

KAVRI_RECORD_CLASS(CZUVTaskQueueNS);

class CZUVInstallSetComponent : public CRecordClass<CZUVInstallSetComponent> {
public:
    CZUVInstallSetComponent();
    CZUVInstallSetComponent(const CZUVInstallSetComponent &other) = default;
    ~CZUVInstallSetComponent() override = default;

    // The REST adapter the component was read through; not owned.
    CLumoAdapter *adapter() const { return m_adapter; }
    void setAdapter(CLumoAdapter *adapter) { m_adapter = adapter; }

private:
    CLumoAdapter *m_adapter = nullptr;
};
