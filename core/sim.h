#pragma once
// The whole simulation core in one include.

#include "core/collisions.h"
#include "core/damage_model.h"
#include "core/fixed_math.h"
#include "core/flight_model.h"
#include "core/flight_profile.h"
#include "core/projectiles.h"
#include "core/sim_command.h"
#include "core/sim_tick.h"
#include "core/sim_units.h"
#include "core/sim_world.h"
#include "core/terrain_contact.h"
#include "core/world_digest.h"
