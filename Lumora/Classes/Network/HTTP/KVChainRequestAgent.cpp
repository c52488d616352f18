/*
 * Makes the shared agent on first use and never deletes it.
 */
#include "KVChainRequestAgent.h"

#include "KVChainRequest.h"

KVChainRequestAgent &KVChainRequestAgent::sharedAgent()
{
    static KVChainRequestAgent *agent = new KVChainRequestAgent;
    return *agent;
}
