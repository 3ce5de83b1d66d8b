# Times Ruby Liquid rendering one template with one context, for bench/render_vs_jinja2.py.
#
#   ruby bench/render_vs_ruby_liquid.rb TEMPLATE CONTEXT.json ROUNDS
#
# The template is parsed once (strict, as the library's portability test parses it); each round runs
# enough renders to take at least 0.2 seconds. Prints {"best_us": <best time of one render>,
# "output": <the prompt>} as JSON.
require "json"
require "liquid"

template = Liquid::Template.parse(File.read(ARGV[0], encoding: "utf-8"), error_mode: :strict)
context = JSON.parse(File.read(ARGV[1], encoding: "utf-8"))
rounds = Integer(ARGV[2])

output = template.render!(context)
clock = -> { Process.clock_gettime(Process::CLOCK_MONOTONIC) }
runs = 1
loop do
  start = clock.call
  runs.times { template.render!(context) }
  break if clock.call - start >= 0.2
  runs *= 2
end
best = Float::INFINITY
rounds.times do
  start = clock.call
  runs.times { template.render!(context) }
  best = [best, (clock.call - start) / runs].min
end
# A render must not have changed the context for the next one.
raise "renders differ" unless template.render!(context) == output
puts JSON.generate({"best_us" => best * 1e6, "output" => output})
