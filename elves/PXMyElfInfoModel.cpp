#include "elves/PXMyElfInfoModel.h"

OS_REGISTER(PXMyElfInfoModel) {
  c.property("result", &PXMyElfInfoModel::result);
  c.property("petImages", &PXMyElfInfoModel::petImages, "NSString");
}
