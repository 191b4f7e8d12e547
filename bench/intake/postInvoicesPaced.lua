-- postInvoices.lua with a pause of <delay ms> before each request of each
-- connection, for runs at a steady rate (wrk uses delay() only when a script
-- defines it).
--   wrk ... -s postInvoicesPaced.lua <url> -- <run prefix> <user-key> <user-secret> <delay ms>

local here = debug.getinfo(1, "S").source:sub(2):match("(.*/)") or "./"
dofile(here .. "postInvoices.lua")

function delay()
  return pause
end
