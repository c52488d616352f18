/*
 * Makes the shared agent on first use and never deletes it.
 */
#include "KVBatchRequestAgent.h"

#include "KVBatchRequest.h"

KVBatchRequestAgent &KVBatchRequestAgent::sharedAgent()
{
    static KVBatchRequestAgent *agent = new KVBatchRequestAgent;
    return *agent;
}
