#pragma once
// The stage and recovery runs get the controller's virtual-media mounter;
// the executor owns it, so it lives as long as the run that uses it.
#include "CCommandExecutor.h"
#include "CSecurityUtility.h"

#include <QSharedPointer>

CCommandExecutorSharedPtr makeMountingStageExecutor(bool serviceRun, bool quiet, IControllerRestAccess *rest,
                                                    IKavriMetadataAccess *facade, bool offline, bool queuedMode,
                                                    CCommandExecutorSharedPtr clearStaging,
                                                    QSharedPointer<CSecurityUtility> security);

CCommandExecutorSharedPtr makeMountingRecoverExecutor(bool serviceRun, bool quiet, IControllerRestAccess *rest,
                                                      IKavriMetadataAccess *facade,
                                                      CCommandExecutorSharedPtr deployFinish);
