/*
 * Builds the links from the process-wide shared instances; the values follow the struct's member
 * order, and as they are references every copy reaches the same objects.
 */
#include "KVMessagePipelineLinks.h"

#include "KVLocalizedHelper.h"
#include "KVUdpNetwork.h"

#include <platform/Application.h>
#include <platform/NotificationCenter.h>
#include <platform/UserDefaults.h>

KVMessagePipelineLinks KVMessagePipelineLinks::ofProcess()
{
    return KVMessagePipelineLinks{KVUdpNetwork::shared(), platform::NotificationCenter::defaultCenter(),
                                  platform::UserDefaults::standard(), platform::Application::shared(),
                                  KVLocalizedHelper::shared()};
}
