#include "KVFilePickerDataItem.h"
