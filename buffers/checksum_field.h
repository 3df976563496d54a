// The status pane's checksum field filled from the main buffer.
#pragma once

// TBuffer::SumSelection of gMainBuffer (the checksum range when its bit 0 is set, ends cut to
// the last byte, else the whole buffer) becomes the pane's checksum; the changed mark is set by
// comparison with the baseline and the pane is repainted. Nothing without a main buffer.
void UpdateChecksumField();
