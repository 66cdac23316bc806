#include "elves/public/ElvesRoutes.h"

#include "app/PXAppRoutes.h"
#include "elves/PXMyElfController.h"
#include "elves/PXPokemonPosterController.h"

void registerElvesRoutes() {
  auto& screens = PXAppRoutes::screens();
  screens.myElf = [] { return std::make_shared<PXMyElfController>(); };
  screens.pokemonPoster = [] { return std::make_shared<PXPokemonPosterController>(); };
}
