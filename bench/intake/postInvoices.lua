-- wrk script of the intake benchmark: every request posts an invoice with a
-- number of its own (run prefix, thread, counter), and done() prints one
-- machine-readable line.
--   wrk ... -s postInvoices.lua <url> -- <run prefix> <user-key> <user-secret>
-- postInvoicesPaced.lua adds a pause before each request (a fifth argument, ms).

local threads = {}

function setup(thread)
  table.insert(threads, thread)
  thread:set("threadId", #threads)
end

local counter = 0
local prefix = "B"
pause = 0

function init(args)
  prefix = args[1] or prefix
  wrk.method = "POST"
  wrk.headers["Content-Type"] = "application/json"
  wrk.headers["user-key"] = args[2] or ""
  wrk.headers["user-secret"] = args[3] or ""
  pause = tonumber(args[4] or "0") or 0
end

local template = '{"invoice_number":"%s","created_at":"2024-03-01T10:00:00Z",' ..
  '"billed_to":{"name":"Ada Lovelace","email":"ada@example.com","phone":"+234 800 000 0000","address":"1 Marina, Lagos"},' ..
  '"items":[{"id":"p1","name":"Tea","description":"Black tea","quantity":2,"tax_code":"VAT","price":500,' ..
  '"tax_amount":75,"discount":0,"final_price":1075,"unit_price":500,"revenue_code":"R-1",' ..
  '"taxes":[{"tax_code":"VAT","amount":75,"tax_rate":7.5,"tax_rate_type":"percent"}]},' ..
  '{"id":"p2","name":"Cake","description":"","quantity":1,"tax_code":"VAT","price":1200,' ..
  '"tax_amount":90,"discount":10,"final_price":1280,"unit_price":1200,' ..
  '"taxes":[{"tax_code":"VAT","amount":90,"tax_rate":7.5}]}],' ..
  '"total":{"amount_tax_excluded":2200,"amount_tax_included":2355,"tax_amount":165,"discount":10,"round_off":0,' ..
  '"taxes":[{"tax_code":"VAT","amount":165,"tax_rate":7.5}]}}'

function request()
  counter = counter + 1
  local number = prefix .. "-" .. threadId .. "-" .. counter
  return wrk.format(nil, nil, nil, string.format(template, number))
end

function done(summary, latency, requests)
  io.write(string.format(
    "RESULT requests=%d duration_us=%d p50_us=%d p99_us=%d max_us=%d status_errors=%d timeouts=%d " ..
    "connect_errors=%d read_errors=%d write_errors=%d\n",
    summary.requests, summary.duration, latency:percentile(50), latency:percentile(99), latency.max,
    summary.errors.status, summary.errors.timeout, summary.errors.connect, summary.errors.read,
    summary.errors.write))
end
