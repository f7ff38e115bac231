// The list distribution and the moderator's copies, installed by zovds at
// start behind the seams of local delivery.
#pragma once

void InstallListDistribution();
