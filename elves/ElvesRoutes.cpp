/*
 * Ties the two elf routes to factories that build a new controller on each call.
 */
#include "elves/public/ElvesRoutes.h"

#include "elves/PXMyElfController.h"
#include "elves/PXPokemonPosterController.h"

void registerElvesRoutes() {
  elves::routes::myElf.serve([] { return std::make_shared<PXMyElfController>(); });
  elves::routes::pokemonPoster.serve([] { return std::make_shared<PXPokemonPosterController>(); });
}
