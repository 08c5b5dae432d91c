; Nimbrel command script: one forecast per line, four fields split at single
; blanks: the command word, the product code, the output base name and the
; title (the rest of the line). Lines shorter than 3 characters and lines
; starting with ";" are skipped.
WXGET NOWDMX DMXNOW Des Moines Short Term Forecast
WXGET CWFLOX LOXCWF Los Angeles Coastal Waters
WXGET HWOEAX EAXHWO Kansas City Hazardous Weather Outlook
