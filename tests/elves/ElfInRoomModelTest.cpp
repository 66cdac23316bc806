// A room's elf: the room model keeps the entry reply's "elfInfoModel" object, which
// the elves area reads as its model.

#include <gtest/gtest.h>

#include "elves/public/PXMyElfInfoModel.h"
#include "os/core/Json.h"
#include "models/PXJSONModel.h"
#include "models/PXLiveRoomModel.h"

namespace elf_in_room_model_test {

TEST(ElfInRoomModel, TheEntryReplysElfFillsTheElvesModel) {
  auto parsed = os::json::parse(R"({"liveId": 9, "elfInfoModel": {"result": 2, "petImages": "http://x/pet.zip"}})");
  ASSERT_TRUE(parsed.ok()) << parsed.error;
  auto room = PXJSONModel::modelWithJSON<PXLiveRoomModel>(parsed.value);
  ASSERT_TRUE(room);
  auto elf = PXMyElfInfoModel::modelWithValue(room->elfInfoModel);
  ASSERT_TRUE(elf);
  EXPECT_EQ(elf->result, 2);
  EXPECT_EQ(elf->petImages, "http://x/pet.zip");
}

}  // namespace elf_in_room_model_test
