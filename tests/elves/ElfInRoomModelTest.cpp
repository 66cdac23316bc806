// A room's elf: the entry reply's "elfInfoModel" object becomes the elves area's
// model inside the room model, by its class name.

#include <gtest/gtest.h>

#include "elves/PXMyElfInfoModel.h"
#include "os/core/Json.h"
#include "room/PXJSONModel.h"
#include "room/PXLiveRoomModel.h"

namespace elf_in_room_model_test {

TEST(ElfInRoomModel, TheEntryReplysElfFillsTheElvesModel) {
  PXMyElfInfoModel::staticClassInfo();  // the elves area is part of the program
  auto parsed = os::json::parse(R"({"liveId": 9, "elfInfoModel": {"result": 2, "petImages": "http://x/pet.zip"}})");
  ASSERT_TRUE(parsed.ok()) << parsed.error;
  auto room = PXJSONModel::modelWithJSON<PXLiveRoomModel>(parsed.value);
  ASSERT_TRUE(room);
  auto elf = std::dynamic_pointer_cast<PXMyElfInfoModel>(room->elfInfoModel);
  ASSERT_TRUE(elf);
  EXPECT_EQ(elf->result, 2);
  EXPECT_EQ(elf->petImages.str(), "http://x/pet.zip");
}

}  // namespace elf_in_room_model_test
