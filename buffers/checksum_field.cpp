/*
 * Sets the pane's checksum first, so comparison and repaint see it.
 */
#include "buffers/checksum_field.h"

#include "buffers/buffer.h"
#include "services/shell.h"

void UpdateChecksumField() {
  if (!gMainBuffer) return;
  SetChecksumField(gMainBuffer->SumSelection());
  IsChecksumChanged();
  RefreshDevView();
}
