// The delivery agent's program entry: the host's options and -gateway.
#pragma once

// The whole program; returns its exit code.
int DeliveryAgentMain(int argc, char** argv);

// -gateway [host]: stores `host` as SendGateway of the agent's key and
// prints the outcome. Returns the exit code (0 stored, 1 not stored).
int StoreSendGateway(const char* host);
